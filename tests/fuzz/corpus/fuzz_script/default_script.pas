procedure MasterData1OnBeforePrint(Sender: TfrxComponent);
begin
  if Trim(<frxDBDataset1."NC008">) = 'N' then
    Memo3.Text := '夜班'
  else
    Memo3.Text := '白班';
  if <frxDBDataset1."MH003"> = 'W' then
    Memo4.Text := '女'
  else
    Memo4.Text := '男';
end;

begin

end.